# Tests of the password change and the password rules.
add_executable(password_tests
  ${CMAKE_CURRENT_LIST_DIR}/password_change_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password_rules_test.cpp
)
target_include_directories(password_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(password_tests PRIVATE dvxcore dvxhostos dvxsim_secdrv OpenSSL::Crypto GTest::gtest_main)
gtest_discover_tests(password_tests)
