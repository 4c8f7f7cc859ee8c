# Host tests: the headless rules of the web-view layer, an asset table
# generated from fixture-dist/ and, in the GUI build, the program's start-up
# pieces (context, builder checks, window focus).
set(host_fixture_source ${CMAKE_CURRENT_BINARY_DIR}/host_fixture_assets.cpp)
file(GLOB_RECURSE host_fixture_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/fixture-dist/*")
add_custom_command(
  OUTPUT ${host_fixture_source}
  COMMAND tallowmere-assetgen ${CMAKE_CURRENT_LIST_DIR}/fixture-dist ${host_fixture_source} fixture_assets
  DEPENDS tallowmere-assetgen ${host_fixture_files}
  VERBATIM)
add_library(host_fixture_assets STATIC ${host_fixture_source})
target_link_libraries(host_fixture_assets PUBLIC tallowmere_host_core)
target_compile_definitions(host_fixture_assets INTERFACE
  HOST_FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/fixture-dist"
  TALLOWMERE_ASSETGEN="$<TARGET_FILE:tallowmere-assetgen>")

set(TEST_DEPS host_fixture_assets tallowmere_host_core tallowmere_web_assets)
if(TARGET tallowmere_gui_app)
  list(APPEND TEST_DEPS tallowmere_gui_app)
endif()
