# SPDX-License-Identifier: MIT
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
        ${seed} 1000 5000
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(tools.Demo.seed${seed} PROPERTIES TIMEOUT 600)
  endforeach()
  # Formulas, element lists, ions and rules as people type them.
  add_test(NAME tools.ChemistryInput
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_chemistry_input.py $<TARGET_FILE:qx>
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(tools.ChemistryInput PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  add_test(NAME tools.Fits COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_fits.py $<TARGET_FILE:qx>)
endif()
# qx peaks and qx timeseries on files written by the test itself (numpy and h5py from Debian).
find_program(QX_DEBIAN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(QX_DEBIAN_PYTHON3 AND EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
  add_test(NAME tools.PeaksInput
    COMMAND ${QX_DEBIAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_peaks_input.py $<TARGET_FILE:qx>)
  set_tests_properties(tools.PeaksInput PROPERTIES TIMEOUT 600)
endif()
if(QX_DEBIAN_PYTHON3 AND EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
  # HDF5, raw and column inputs in demux, fitpeak, autocal and singleion.
  add_test(NAME tools.InputWiring
    COMMAND ${QX_DEBIAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_input_wiring.py $<TARGET_FILE:qx>)
endif()
# The library's reason for a refusal reaches the user through each family's subcommand.
if(EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
  add_test(NAME tools.RefusalTexts
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_refusal_texts.py $<TARGET_FILE:qx>)
endif()
