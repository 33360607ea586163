# The DLLs a Windows program that links Qt needs beside it: sw_ship_windows_runtime(TARGET
# [PLUGIN...]) links the target against the MinGW runtime as DLLs (the Qt DLLs use that one)
# and, after each link, copies into the target's folder the DLLs it and its Qt plugins load,
# found from their imports by cmake/windows_runtime_copy.cmake, together with the plugins
# themselves: those the window loads and the further ones given (paths under Qt's plugins/).

include_guard(GLOBAL)

function(sw_ship_windows_runtime target)
    set_target_properties(${target} PROPERTIES SW_SHARED_RUNTIME ON)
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
    # The Qt plugins the window loads: the Windows platform and the native style. The pictures
    # are PNGs, which Qt's Gui reads without a plugin.
    set(plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll ${ARGN})
    string(REPLACE ";" "|" plugins "${plugins}")
    string(REPLACE ";" "|" dirs "${qt_bin_dir};${libstdc++-6_dir};${libwinpthread-1_dir}")
    # The packages gather the same folder for the installed program (cmake/packaging.cmake).
    set_target_properties(${target} PROPERTIES SW_RUNTIME_PLUGINS "${plugins}" SW_RUNTIME_DIRS "${dirs}"
                                               SW_QT_PLUGIN_DIR ${qt_prefix}/plugins)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DQT_PLUGIN_DIR=${qt_prefix}/plugins
                -DPLUGINS=${plugins} -DDIRS=${dirs} -DOBJDUMP=${CMAKE_OBJDUMP}
                -P ${PROJECT_SOURCE_DIR}/cmake/windows_runtime_copy.cmake
        COMMENT "Copying the DLLs of $<TARGET_FILE_NAME:${target}> beside it"
        VERBATIM)
endfunction()
