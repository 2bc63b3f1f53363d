# Password change and password rules.
target_sources(dvx_lib_driver PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/password_change.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password_user_id.cpp
)
