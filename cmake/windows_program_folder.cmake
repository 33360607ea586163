# Gathers the folder that the Windows packages install, in DIR: the programs in PROGRAMS (|
# separated, stripped) and, when WINDOW names the window among them, everything it loads: the Qt
# plugins in PLUGINS (under QT_PLUGIN_DIR) and the DLLs that it and they import, found in DIRS
# by cmake/windows_runtime_copy.cmake, the shipped languages and flags from LANGUAGE_DIR into
# LANGUAGE/, and from the build's program folder PROGRAM_DIR Qt's translations/ and qt.conf. Then writes NSH for the installer: the macros
# SW_INSTALL_FILES and SW_UNINSTALL_FILES, which put exactly these files in place and take exactly
# these away again, SW_ESTIMATED_SIZE (KiB), and SW_WINDOW when the window is there.
# Run by cmake -P from cmake/packaging.cmake.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
    get_filename_component(name ${program} NAME)
    execute_process(COMMAND ${STRIP} -o ${DIR}/${name} ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

if(WINDOW)
    get_filename_component(name ${WINDOW} NAME)
    set(PROGRAM ${DIR}/${name})
    include(${CMAKE_CURRENT_LIST_DIR}/windows_runtime_copy.cmake)
    file(GLOB_RECURSE libraries ${DIR}/*.dll)
    foreach(library IN LISTS libraries)
        execute_process(COMMAND ${STRIP} --strip-unneeded ${library} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    # Only what ships: a run of the build's program adds its own files beside it.
    file(COPY ${LANGUAGE_DIR}/ DESTINATION ${DIR}/LANGUAGE FILES_MATCHING PATTERN "*.lng" PATTERN "*.bmp")
    file(COPY ${PROGRAM_DIR}/translations DESTINATION ${DIR} FILES_MATCHING PATTERN "qtbase_*.qm")
    file(COPY ${PROGRAM_DIR}/qt.conf DESTINATION ${DIR})
endif()

# NSIS names the folders with backslashes; each file is put in place from its folder.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIR} ${DIR}/*)
list(SORT files)
set(install "!macro SW_INSTALL_FILES\n")
set(uninstall "!macro SW_UNINSTALL_FILES\n")
set(folders)
set(size 0)
set(last_folder "-")
foreach(file IN LISTS files)
    get_filename_component(folder ${file} DIRECTORY)
    get_filename_component(name ${file} NAME)
    string(REPLACE "/" "\\" windows_folder "${folder}")
    set(target "$INSTDIR")
    if(folder)
        set(target "$INSTDIR\\${windows_folder}")
        list(APPEND folders ${windows_folder})
    endif()
    if(NOT folder STREQUAL last_folder)
        string(APPEND install "    SetOutPath \"${target}\"\n")
        set(last_folder "${folder}")
    endif()
    string(APPEND install "    File \"${DIR}/${file}\"\n")
    string(APPEND uninstall "    Delete \"${target}\\${name}\"\n")
    file(SIZE ${DIR}/${file} bytes)
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
endforeach()
string(APPEND install "    SetOutPath \"$INSTDIR\"\n!macroend\n")
# A folder goes only when it is empty: what the user put there stays. Inner folders first.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    string(APPEND uninstall "    RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
string(APPEND uninstall "!macroend\n")

set(defines "!define SW_ESTIMATED_SIZE ${size}\n")
if(WINDOW)
    string(APPEND defines "!define SW_WINDOW\n")
endif()
file(WRITE ${NSH} "; Made by cmake/windows_program_folder.cmake from ${DIR}.\n${defines}${install}${uninstall}")
