# The program itself: one static library of everything but the entry, the
# executable `quillon`, and the tests beside the sources.
set(program_dirs app common browser browser/osr renderer builtin_pages shared)
set(program_sources "")
foreach(dir ${program_dirs})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cc)
  # Tests are *_test.cc, except units named after a test namespace, which
  # have their header beside them.
  foreach(src ${dir_sources})
    string(REGEX REPLACE "\\.cc$" ".h" header ${src})
    if(NOT src MATCHES "_test\\.cc$" OR EXISTS ${header})
      list(APPEND program_sources ${src})
    endif()
  endforeach()
endforeach()

if(program_sources)
  add_library(quillon_program STATIC ${program_sources})
  target_include_directories(quillon_program PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(quillon_program PUBLIC quillon_mfc quillon_cef quillon_gl quillon_hook
    quillon_win32 OpenGL::GL)
  foreach(dir ${program_dirs})
    quillon_add_tests(${PROJECT_SOURCE_DIR}/${dir} DISPLAY LIBS quillon_program)
    # Tests may drive the engine's fake back end ("backend/fake/...", which
    # includes the engine's own headers).
    file(GLOB dir_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*_test.cc)
    foreach(src ${dir_tests})
      get_filename_component(name ${src} NAME_WE)
      if(NOT TARGET ${name})
        continue()
      endif()
      target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/cef
                                 ${PROJECT_SOURCE_DIR}/platform/cef/engine)
    endforeach()
  endforeach()
endif()

if(TARGET quillon_program)
  add_executable(quillon ${PROJECT_SOURCE_DIR}/app/entry/quillon_main.cc)
  target_link_libraries(quillon PRIVATE quillon_program quillon_mfc_main)
endif()
