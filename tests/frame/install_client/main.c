/* SPDX-License-Identifier: MIT */
/* A plain C caller of the installed library. */
#include <qxtools.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  const char* text = QxTranslateReturnValue(QxRvSuccess);
  if (strcmp(text, "Success") != 0) {
    fprintf(stderr, "unexpected text: %s\n", text);
    return 1;
  }
  printf("%s\n", text);
  return 0;
}
