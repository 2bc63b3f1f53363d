# Wine test of the simulators' crypto seam on Windows CNG (win32 build only): sim/crypto built
# with its CNG backend (a static library nothing shipped links) and dvx_simcrypto_wine.exe, which
# runs the known answers the host checks through OpenSSL.
add_subdirectory(${PROJECT_SOURCE_DIR}/sim/crypto ${CMAKE_BINARY_DIR}/sim/crypto)
add_executable(dvx_simcrypto_wine simcrypto_wine.cpp ${PROJECT_SOURCE_DIR}/tests/sim/crypto_vectors_check.cpp
                                  smoke_report.cpp)
target_include_directories(dvx_simcrypto_wine PRIVATE ${PROJECT_SOURCE_DIR}/tests/sim)
target_link_options(dvx_simcrypto_wine PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(dvx_simcrypto_wine PRIVATE dvxsim_crypto)
