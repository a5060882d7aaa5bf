# SPDX-License-Identifier: MIT
"""The Python example of the README runs as written and prints what its comments say."""
import contextlib
import io
import pathlib
import re

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def python_example() -> str:
    section = README.read_text().split("\n## Python\n", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_readme_example_runs():
    code = python_example()
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code, str(README), "exec"), {})
    # Each print is followed by its output as a comment, on its line or the next.
    lines = code.splitlines()
    expected = []
    for k, line in enumerate(lines):
        if line.lstrip().startswith("print("):
            comment = line if "  # " in line else lines[k + 1]
            expected.append(comment.split("# ", 1)[1].strip())
    assert [line.strip() for line in out.getvalue().splitlines()] == expected
