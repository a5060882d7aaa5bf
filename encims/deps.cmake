# SPDX-License-Identifier: MIT
# kissfft (single precision) is linked as the fallback transform; FFTW is only ever loaded at
# run time with dlopen, so it appears nowhere here.
find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED)
target_link_libraries(qxcore PUBLIC kissfft::kissfft-float)
