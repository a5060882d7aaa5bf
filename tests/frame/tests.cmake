# SPDX-License-Identifier: MIT
# Checks on the built shared library itself rather than on the internal classes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME frame.exported_symbols
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_symbols.py $<TARGET_FILE:qxtools>
          ${PROJECT_SOURCE_DIR}/include/qxtools.h)
add_test(NAME frame.install_tree
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_install.sh ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_LIST_DIR}/install_client
          ${PROJECT_BINARY_DIR}/install-check)
# An installed sanitizer build cannot be loaded by a plain client program.
set_tests_properties(frame.install_tree PROPERTIES LABELS nosan TIMEOUT 300)
# One version everywhere: header, exported calls, SONAME, pkg-config, CMake package, qx.
set(_qx_for_version)
if(EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
  set(_qx_for_version $<TARGET_FILE:qx>)
endif()
add_test(NAME frame.version
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_version.py ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR} $<TARGET_FILE:qxtools> ${_qx_for_version})
# ctypes cannot load a sanitizer build of the library into a plain interpreter.
set_tests_properties(frame.version PROPERTIES LABELS nosan)
# The API reference is built from the header's comments: every declaration must have one.
add_test(NAME frame.header_docs
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/check_header_docs.py
          ${PROJECT_SOURCE_DIR}/include/qxtools.h)
