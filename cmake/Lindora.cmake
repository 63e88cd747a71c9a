# Helpers that keep every subsystem built the same way.
#
# lindora_subsystem(NAME [UI_SOURCES files...] [EXCLUDE files...] [LINKS libs...] [UI_LINKS libs...])
#   Builds lindora_<NAME> from the folder's *.cpp files (plain C++, no Qt) and,
#   when the UI is built, lindora_<NAME>_ui from the *Page.cpp files plus the
#   listed UI_SOURCES (the only files that may touch widgets).
function(lindora_subsystem NAME)
    cmake_parse_arguments(ARG "" "" "UI_SOURCES;EXCLUDE;LINKS;UI_LINKS" ${ARGN})
    file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB page_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Page.cpp)
    set(ui_sources ${page_sources})
    foreach(f IN LISTS ARG_UI_SOURCES)
        list(APPEND ui_sources ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()
    set(core_sources ${all_sources})
    if(ui_sources)
        list(REMOVE_ITEM core_sources ${ui_sources})
    endif()
    list(FILTER core_sources EXCLUDE REGEX "/main\\.cpp$")
    foreach(f IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM core_sources ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()

    if(core_sources)
        add_library(lindora_${NAME} STATIC ${core_sources})
    else()
        add_library(lindora_${NAME} INTERFACE)
    endif()
    if(core_sources)
        target_include_directories(lindora_${NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(lindora_${NAME} PUBLIC ${ARG_LINKS} Threads::Threads)
    else()
        target_include_directories(lindora_${NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(lindora_${NAME} INTERFACE ${ARG_LINKS} Threads::Threads)
    endif()

    if(LINDORA_BUILD_UI AND ui_sources)
        file(GLOB ui_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
        add_library(lindora_${NAME}_ui STATIC ${ui_sources} ${ui_headers})
        target_link_libraries(lindora_${NAME}_ui PUBLIC lindora_${NAME} ${ARG_UI_LINKS}
                              Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Svg)
        # the pages and their widgets are the only classes moc has to read
        set_target_properties(lindora_${NAME}_ui PROPERTIES AUTOMOC ON)
    endif()
endfunction()

# lindora_tests(NAME LINKS libs... [UI_LINKS libs...])
#   tests/<NAME>/*Test.cpp become <NAME>_tests (GoogleTest); the files named
#   *PageTest.cpp or *UiTest.cpp become <NAME>_ui_tests, which run on Qt's
#   offscreen platform.
function(lindora_tests NAME)
    cmake_parse_arguments(ARG "" "" "LINKS;UI_LINKS" ${ARGN})
    file(GLOB all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    file(GLOB ui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*PageTest.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/*UiTest.cpp)
    set(core_tests ${all_tests})
    if(ui_tests)
        list(REMOVE_ITEM core_tests ${ui_tests})
    endif()
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Support.cpp)

    if(core_tests)
        add_executable(${NAME}_tests ${core_tests} ${helpers})
        target_link_libraries(${NAME}_tests PRIVATE ${ARG_LINKS} lindora_testsupport
                              GTest::gtest GTest::gmock GTest::gtest_main)
        target_compile_definitions(${NAME}_tests PRIVATE
            LINDORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LINDORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
        gtest_discover_tests(${NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             PROPERTIES TIMEOUT 300)
    endif()
    if(LINDORA_BUILD_UI AND ui_tests)
        add_executable(${NAME}_ui_tests ${ui_tests} ${helpers}
                       ${PROJECT_SOURCE_DIR}/tests/testsupport/UiTestMain.cpp)
        target_link_libraries(${NAME}_ui_tests PRIVATE ${ARG_LINKS} ${ARG_UI_LINKS}
                              lindora_testsupport Qt6::Test GTest::gtest GTest::gmock)
        target_compile_definitions(${NAME}_ui_tests PRIVATE
            LINDORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LINDORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
        gtest_discover_tests(${NAME}_ui_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             PROPERTIES TIMEOUT 300 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
endfunction()
