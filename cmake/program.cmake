# The program itself: one static library of everything but the entry, the
# executable `quillon`, and the tests beside the sources.
set(program_dirs app common browser browser/osr renderer builtin_pages shared)
set(program_sources "")
foreach(dir ${program_dirs})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cc)
  list(FILTER dir_sources EXCLUDE REGEX "_test\\.cc$")
  list(APPEND program_sources ${dir_sources})
endforeach()

if(program_sources)
  add_library(quillon_program STATIC ${program_sources})
  target_include_directories(quillon_program PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(quillon_program PUBLIC quillon_mfc quillon_cef quillon_gl quillon_hook
    quillon_win32 OpenGL::GL)
  foreach(dir ${program_dirs})
    quillon_add_tests(${PROJECT_SOURCE_DIR}/${dir} DISPLAY LIBS quillon_program)
  endforeach()
endif()

if(TARGET quillon_program)
  add_executable(quillon ${PROJECT_SOURCE_DIR}/app/entry/quillon_main.cc)
  target_link_libraries(quillon PRIVATE quillon_program quillon_mfc_main)
endif()
