# Copies beside PROGRAM (a Windows .exe, or several in one folder separated by |) the Qt plugins
# named in PLUGINS (paths under QT_PLUGIN_DIR, separated by |) and every DLL that the programs and
# those plugins import, found in DIRS (separated by |). Windows' own DLLs stay unresolved and are
# left out.
# Run by cmake -P from sw_ship_windows_runtime (cmake/windows_runtime.cmake).
string(REPLACE "|" ";" plugins "${PLUGINS}")
string(REPLACE "|" ";" dirs "${DIRS}")
string(REPLACE "|" ";" programs "${PROGRAM}")
list(GET programs 0 program)
get_filename_component(program_dir ${program} DIRECTORY)

set(modules)
foreach(plugin IN LISTS plugins)
    get_filename_component(sub ${plugin} DIRECTORY)
    file(COPY ${QT_PLUGIN_DIR}/${plugin} DESTINATION ${program_dir}/${sub})
    list(APPEND modules ${QT_PLUGIN_DIR}/${plugin})
endforeach()

# CMake looks for an imported DLL by its name in lower case, as Windows' file names do not tell
# cases apart; here they do (Qt6Core.dll). It looks in a folder of lower-case links to the DLLs.
set(links ${program}.dll-links)
file(REMOVE_RECURSE ${links})
file(MAKE_DIRECTORY ${links})
foreach(dir IN LISTS dirs)
    file(GLOB dlls ${dir}/*.dll)
    foreach(dll IN LISTS dlls)
        get_filename_component(name ${dll} NAME)
        string(TOLOWER ${name} name)
        file(CREATE_LINK ${dll} ${links}/${name} SYMBOLIC)
    endforeach()
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${OBJDUMP})
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${programs}
    MODULES ${modules}
    DIRECTORIES ${links}
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR system
    CONFLICTING_DEPENDENCIES_PREFIX conflict)
# A DLL copied by an earlier build is found beside the program too: the linked one is the source.
foreach(name IN LISTS conflict_FILENAMES)
    foreach(path IN LISTS conflict_${name})
        get_filename_component(dir ${path} DIRECTORY)
        if(dir STREQUAL links)
            list(APPEND found ${path})
        endif()
    endforeach()
endforeach()
foreach(path IN LISTS found)
    file(REAL_PATH ${path} dll)
    file(COPY ${dll} DESTINATION ${program_dir})
endforeach()
file(REMOVE_RECURSE ${links})
