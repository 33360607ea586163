# The DLLs a Windows program that links Qt needs beside it: sw_ship_windows_runtime(TARGET
# [PLUGIN...]) links the target against the MinGW runtime as DLLs (the Qt DLLs use that one)
# and, after each link, copies into the target's folder the DLLs it and its Qt plugins load,
# found from their imports by cmake/windows_runtime_copy.cmake, together with the plugins
# themselves: those the window loads and the further ones given (paths under Qt's plugins/).
# sw_ship_windows_runtime_once does it once for several programs in one folder.

include_guard(GLOBAL)

# The folders and plugins handed to cmake/windows_runtime_copy.cmake, in the caller's variables
# sw_qt_plugin_dir, sw_runtime_plugins and sw_runtime_dirs; ARGN names further plugins.
macro(sw_windows_runtime_sources)
    find_package(Qt6 REQUIRED COMPONENTS Core)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(NOT qt_core_dll)
        get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
    endif()
    get_filename_component(qt_bin_dir ${qt_core_dll} DIRECTORY)
    get_filename_component(qt_prefix ${qt_bin_dir} DIRECTORY)
    # The MinGW runtime DLLs, where the compiler finds them: the C++ runtime beside the
    # compiler's own files, the threads library in the MinGW root.
    foreach(dll libstdc++-6 libwinpthread-1)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}.dll
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}")
            message(FATAL_ERROR "The compiler does not find ${dll}.dll")
        endif()
        get_filename_component(${dll}_dir ${path} DIRECTORY)
    endforeach()
    # The Qt plugins the window loads: the Windows platform and the native style. The button
    # pictures are PNGs, which Qt's Gui reads without a plugin; a language's flag may be any picture
    # Qt reads on Linux as well (JPEG, GIF, ICO), whose readers are plugins.
    set(sw_runtime_plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll
        imageformats/qgif.dll imageformats/qico.dll ${ARGN})
    string(REPLACE ";" "|" sw_runtime_plugins "${sw_runtime_plugins}")
    string(REPLACE ";" "|" sw_runtime_dirs "${qt_bin_dir};${libstdc++-6_dir};${libwinpthread-1_dir}")
    set(sw_qt_plugin_dir ${qt_prefix}/plugins)
endmacro()

function(sw_ship_windows_runtime target)
    set_target_properties(${target} PROPERTIES SW_SHARED_RUNTIME ON)
    sw_windows_runtime_sources(${ARGN})
    # The packages gather the same folder for the installed program (cmake/packaging.cmake).
    set_target_properties(${target} PROPERTIES SW_RUNTIME_PLUGINS "${sw_runtime_plugins}"
                                               SW_RUNTIME_DIRS "${sw_runtime_dirs}"
                                               SW_QT_PLUGIN_DIR ${sw_qt_plugin_dir})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DQT_PLUGIN_DIR=${sw_qt_plugin_dir}
                -DPLUGINS=${sw_runtime_plugins} -DDIRS=${sw_runtime_dirs} -DOBJDUMP=${CMAKE_OBJDUMP}
                -P ${PROJECT_SOURCE_DIR}/cmake/windows_runtime_copy.cmake
        COMMENT "Copying the DLLs of $<TARGET_FILE_NAME:${target}> beside it"
        VERBATIM)
endfunction()

# The same for several programs that share one folder, so the DLLs are copied there once and not
# after each program's link: sw_ship_windows_runtime_once(NAME TARGETS target... [PLUGINS
# plugin...]) makes the target NAME, part of the default build, which copies the DLLs that any of
# them loads whenever one of them was linked again. The programs must set SW_SHARED_RUNTIME.
function(sw_ship_windows_runtime_once name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS;PLUGINS")
    sw_windows_runtime_sources(${arg_PLUGINS})
    set(programs)
    foreach(target IN LISTS arg_TARGETS)
        list(APPEND programs $<TARGET_FILE:${target}>)
    endforeach()
    list(JOIN programs "|" programs)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=${programs} -DQT_PLUGIN_DIR=${sw_qt_plugin_dir}
                -DPLUGINS=${sw_runtime_plugins} -DDIRS=${sw_runtime_dirs} -DOBJDUMP=${CMAKE_OBJDUMP}
                -P ${PROJECT_SOURCE_DIR}/cmake/windows_runtime_copy.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${arg_TARGETS} ${PROJECT_SOURCE_DIR}/cmake/windows_runtime_copy.cmake
        COMMENT "Copying the DLLs of ${name} beside its programs"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${stamp})
endfunction()
