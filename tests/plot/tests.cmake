# SPDX-License-Identifier: MIT
# The plot layer of the tool, linked as its own library.
if(TARGET qx_test_plot)
  if(EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
    target_link_libraries(qx_test_plot PRIVATE qxplot)
  endif()
endif()
