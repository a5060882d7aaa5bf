# The qx tool, run as a program: outputs, JSON, exit codes and error messages, and the demo.
if(EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(group Chemistry Decomposition Calibration PeakFit SingleIon Demux Image Errors)
    add_test(NAME tools.${group}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_qx.py $<TARGET_FILE:qx> ${group}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    # 77: the subcommands of the group are not part of this build.
    set_tests_properties(tools.${group} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  endforeach()
  # The demo on three seeds (0: its fixed one), each at two sizes.
  foreach(seed 0 7 12345)
    add_test(NAME tools.Demo.seed${seed}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_demo.py $<TARGET_FILE:qx>
        ${seed} 1000 10000
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(tools.Demo.seed${seed} PROPERTIES TIMEOUT 600)
  endforeach()
endif()
