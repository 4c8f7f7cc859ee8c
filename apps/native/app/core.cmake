# The program's core without a window: the set-up hook and the command table
# (library tallowmere_app_core) and the headless test probe.
add_library(tallowmere_app_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup.cpp)
target_include_directories(tallowmere_app_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tallowmere_app_core PUBLIC
  tallowmere_bridge tallowmere_common tallowmere_network_status_plugin tallowmere_vault_commands
  tallowmere_widgets_plugin tallowmere_history_diagnostics tallowmere_host_plugins tallowmere_mcp tallowmere_sync
  PkgConfig::SQLITE3)
if(TALLOWMERE_TEST_BUILD)
  target_compile_definitions(tallowmere_app_core PUBLIC TALLOWMERE_TEST_BUILD=1)
else()
  target_compile_definitions(tallowmere_app_core PUBLIC TALLOWMERE_TEST_BUILD=0)
endif()

add_executable(tallowmere-probe ${CMAKE_CURRENT_LIST_DIR}/probe.cpp)
target_link_libraries(tallowmere-probe PRIVATE tallowmere_app_core)

# Tests that drive the probe link this: it builds the probe first and tells
# them where it is (TALLOWMERE_PROBE_PATH) and where its client header lives.
add_library(tallowmere_probe_client INTERFACE)
add_dependencies(tallowmere_probe_client tallowmere-probe)
target_compile_definitions(tallowmere_probe_client INTERFACE
  TALLOWMERE_PROBE_PATH="$<TARGET_FILE:tallowmere-probe>")
target_include_directories(tallowmere_probe_client INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../tests/app/include)
target_link_libraries(tallowmere_probe_client INTERFACE nlohmann_json::nlohmann_json Threads::Threads)
