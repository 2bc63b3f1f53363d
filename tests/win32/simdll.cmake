# The test-only module dvxcp_sim.dll (sim/win32port, never shipped) and its Wine test:
# dvx_simdll_wine.exe loads it and the shipped dvxcp.dll as the logon user interface does;
# run_simdll_wine.sh runs it in a fresh Wine prefix.
add_subdirectory(${PROJECT_SOURCE_DIR}/sim/win32port ${CMAKE_BINARY_DIR}/sim/win32port)

add_executable(dvx_simdll_wine simdll_wine.cpp simdll_provider.cpp smoke_report.cpp)
# The module's interface declarations and the control's header; nothing of the product or the
# simulators is linked in: the test sees both modules through LoadLibrary only.
target_include_directories(dvx_simdll_wine PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/sim)
target_compile_definitions(dvx_simdll_wine PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_options(dvx_simdll_wine PRIVATE -static -static-libgcc -static-libstdc++)
add_dependencies(dvx_simdll_wine dvxcp_sim dvxcp)
set_source_files_properties(simdll_wine.cpp simdll_provider.cpp
  PROPERTIES COMPILE_OPTIONS "-Wshadow;-Wconversion;-Wsign-conversion;-Werror")

# The device port of dvxcp_sim.dll on its own, with the driver simulator: what a request may
# name. Linked like the module: the product's objects but the Windows device port.
add_executable(dvx_simport_wine simport_wine.cpp smoke_report.cpp ${dvx_sim_port_objects})
target_include_directories(dvx_simport_wine PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/sim)
target_link_options(dvx_simport_wine PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(dvx_simport_wine PRIVATE dvxsim_secdrv dvxsim_win32machine dvxsim_crypto
                                               $<TARGET_PROPERTY:dvxcore,INTERFACE_LINK_LIBRARIES>)
set_source_files_properties(simport_wine.cpp
  PROPERTIES COMPILE_OPTIONS "-Wshadow;-Wconversion;-Wsign-conversion;-Werror")
