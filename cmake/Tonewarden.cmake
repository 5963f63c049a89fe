# Helpers that keep each folder's CMakeLists short: a folder's sources are its *.cpp files.

# tw_library(<name> DIR <folder> [DEPS <targets...>])
# A static library of every .cpp in <folder>; an interface library while the folder is empty.
function(tw_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${A_DIR}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${A_DIR}/*.h")
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/Sources")
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# tw_test(<name> DIR <folder> [QT] [DEPS <targets...>] [LABELS <label>] [TIMEOUT <s>]
#         [RESOURCE_LOCK <resource>] [SERIAL])
# One GoogleTest executable of every .cpp in <folder>, its cases registered with CTest. Cases
# that hold the same RESOURCE_LOCK never run at the same time; SERIAL cases run with no other test
# beside them (real-time audio checks that a busy machine would make late).
function(tw_test name)
  cmake_parse_arguments(A "QT;SERIAL" "DIR;TIMEOUT" "DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${A_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${sources})
  if(A_QT)
    # Widget tests: a QApplication on the offscreen platform with pinned font and locale.
    target_link_libraries(${name} PRIVATE QtTestMain TestSupport ${A_DEPS})
  else()
    target_link_libraries(${name} PRIVATE GTest::gmock_main TestSupport ${A_DEPS})
  endif()
  set(properties TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND properties LABELS "${A_LABELS}")
  endif()
  if(A_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${A_RESOURCE_LOCK}")
  endif()
  if(A_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  # Last, and a single variable: the discovered cases get the properties as one flat list, so
  # a list's later entries would be taken for properties of their own. (The widget tests' main
  # pins the locale and the scale itself.)
  list(APPEND properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
