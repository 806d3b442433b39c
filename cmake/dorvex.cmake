# How a source file is chosen: every .cpp of a subsystem folder goes into the
# core library, except that foo_win.cpp builds only for Windows and
# foo_posix.cpp only elsewhere. Entry points (main_*.cpp) stay out.
set(DORVEX_SUBSYSTEMS base common db sync procctl install controls app)

function(dorvex_platform_sources out)
  set(result)
  foreach(f ${ARGN})
    get_filename_component(name ${f} NAME_WE)
    if(name MATCHES "_win$" AND NOT WIN32)
      continue()
    endif()
    if(name MATCHES "_posix$" AND WIN32)
      continue()
    endif()
    list(APPEND result ${f})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(dorvex_core_library)
  set(all)
  foreach(dir ${DORVEX_SUBSYSTEMS})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(FILTER srcs EXCLUDE REGEX "/main_[a-z]+\\.cpp$")
    list(APPEND all ${srcs})
  endforeach()
  dorvex_platform_sources(all ${all})
  add_library(dorvex_core STATIC ${all})
  add_dependencies(dorvex_core dorvex_build_stamp)
  target_include_directories(dorvex_core PUBLIC ${CMAKE_SOURCE_DIR} ${DORVEX_GEN_DIR})
  if(WIN32)
    target_link_libraries(dorvex_core PUBLIC z odbc32 comctl32 version shlwapi shell32 ole32
                          uuid user32 gdi32 kernel32 bcrypt)
  else()
    target_link_libraries(dorvex_core PUBLIC SQLite::SQLite3 ZLIB::ZLIB ODBC::ODBC
                          OpenSSL::Crypto Threads::Threads)
    if(SQLite3_FOUND)
      # Builds the embedded module store backend (db/store_connection.cpp).
      target_compile_definitions(dorvex_core PUBLIC DORVEX_HAVE_SQLITE=1)
    endif()
  endif()
endfunction()

# A test program made of the given sources (platform-filtered) linked with
# the core and GoogleTest.
function(dorvex_test_program name)
  dorvex_platform_sources(srcs ${ARGN})
  add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/test_support.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/fake_db.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE dorvex_core GTest::gtest GTest::gtest_main)
endfunction()
