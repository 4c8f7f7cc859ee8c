# The desktop program on the GTK host: entry, start-up and window focus.
add_library(tallowmere_focus STATIC ${CMAKE_CURRENT_LIST_DIR}/focus.cpp)
target_include_directories(tallowmere_focus PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tallowmere_focus PUBLIC tallowmere_host_core)

add_executable(tallowmere-native ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_LIST_DIR}/run.cpp)
target_compile_definitions(tallowmere-native PRIVATE TALLOWMERE_VERSION="${PROJECT_VERSION}")
target_link_libraries(tallowmere-native PRIVATE
  tallowmere_focus tallowmere_host tallowmere_web_assets tallowmere_app_core Threads::Threads)
