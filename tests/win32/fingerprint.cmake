# Wine test of the fingerprint verification (win32 build only): dvx_fingerprint_wine.exe links
# the product's fingerprint code and loads the i686 BioAPI framework stand-in bioapi100.dll,
# built here from sim/bioapi for this test alone (never shipped with the product).
add_library(bioapi100 SHARED ${PROJECT_SOURCE_DIR}/sim/bioapi/framework.cpp
                             ${PROJECT_SOURCE_DIR}/sim/bioapi/sensor.cpp
                             ${PROJECT_SOURCE_DIR}/sim/bioapi/unsupported.cpp)
set_target_properties(bioapi100 PROPERTIES PREFIX "" OUTPUT_NAME bioapi100)
target_include_directories(bioapi100 PRIVATE ${PROJECT_SOURCE_DIR}/sim ${PROJECT_SOURCE_DIR}/src)
# Exported under the framework's undecorated names, as the real library exports them.
target_link_options(bioapi100 PRIVATE -Wl,--kill-at)

add_executable(dvx_fingerprint_wine fingerprint_wine.cpp smoke_report.cpp cdecl_call.cpp)
target_include_directories(dvx_fingerprint_wine PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/sim)
target_compile_definitions(dvx_fingerprint_wine PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_options(dvx_fingerprint_wine PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(dvx_fingerprint_wine PRIVATE dvxcore)
add_dependencies(dvx_fingerprint_wine bioapi100)
set_source_files_properties(fingerprint_wine.cpp
  PROPERTIES COMPILE_OPTIONS "-Wshadow;-Wconversion;-Wsign-conversion;-Werror")
