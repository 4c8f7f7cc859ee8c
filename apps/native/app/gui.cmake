# The desktop program on the GTK host: entry, start-up and window focus.
add_library(tallowmere_gui_app STATIC ${CMAKE_CURRENT_LIST_DIR}/run.cpp ${CMAKE_CURRENT_LIST_DIR}/focus.cpp)
target_include_directories(tallowmere_gui_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(tallowmere_gui_app PRIVATE TALLOWMERE_VERSION="${PROJECT_VERSION}")
target_link_libraries(tallowmere_gui_app PUBLIC
  tallowmere_host tallowmere_web_assets tallowmere_app_core Threads::Threads)

add_executable(tallowmere-native ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tallowmere-native PRIVATE tallowmere_gui_app)
