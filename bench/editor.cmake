# The editor's main window through the real service: a keystroke in the
# title list over three 200,000-entry dictionaries, against the same window
# over a 10-entry one and a bare line edit, and the editor's heap.
if(TARGET editor_forms)
  add_executable(editor_bench ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
  target_link_libraries(editor_bench PRIVATE editor_forms platform_qt dicfixture Qt6::Test
                                             benchmark::benchmark)
  add_dependencies(editor_bench Dicorum)
endif()
