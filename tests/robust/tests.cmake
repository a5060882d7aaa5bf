# SPDX-License-Identifier: MIT
# The life-cycle test once more under valgrind memcheck: no definitely or indirectly lost
# block. Only in a plain build, where valgrind can run the program (the sanitizer build has
# LeakSanitizer instead).
find_program(QX_VALGRIND valgrind)
if(QX_VALGRIND AND NOT QX_SANITIZE)
  add_test(NAME robust.lifecycle_memcheck
    COMMAND ${QX_VALGRIND} --tool=memcheck --leak-check=full
            --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --quiet
            $<TARGET_FILE:qx_test_robust> --gtest_filter=LifeCycle.*)
  set_tests_properties(robust.lifecycle_memcheck PROPERTIES LABELS nosan TIMEOUT 600)
endif()
