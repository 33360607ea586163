# What the packages hold and how CPack packs it. On Linux a Debian package: the program folder in
# /opt/sw40815, links on the path, the desktop entry, icons, metainfo, manual pages and the udev
# rule. On Windows the program folder (the window with what it loads when the build has Qt, the
# command-line tool): a ZIP (CPack) and an NSIS installer.

set(CPACK_PACKAGE_NAME sw40815)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora <support@velmora.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.velmora.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator of the SW40815 M-Bus / RS232 converter")
# Lines of the long description stay under 80 characters for Debian's tools.
set(CPACK_PACKAGE_DESCRIPTION
    "A technician plugs the converter into a serial port, connects, reads and writes
its line parameters, updates its firmware with a progress bar and an optional
read-back check, and switches the language of the window. The command-line tool
sw40815-cli runs the same commands for scripts and production lines;
sw40815-sim simulates a converter on a pseudo-terminal.")
set(CPACK_STRIP_FILES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
    # The folder that both packages install, gathered from the programs themselves: the window
    # brings the Qt libraries, plugins and runtime DLLs it loads (cmake/windows_program_folder.cmake).
    set(sw_folder ${CMAKE_BINARY_DIR}/installer/SW40815)
    set(sw_folder_list ${CMAKE_BINARY_DIR}/installer/files.nsh)
    set(sw_folder_args -DPROGRAMS=$<TARGET_FILE:sw40815-cli>)
    set(sw_folder_depends sw40815-cli)
    if(TARGET sw40815)
        set(sw_product "SW40815 Configurator")
        set(sw_file_name sw40815-${PROJECT_VERSION})
        get_target_property(sw_icon sw40815 SW_ICON)
        get_target_property(sw_plugins sw40815 SW_RUNTIME_PLUGINS)
        get_target_property(sw_dirs sw40815 SW_RUNTIME_DIRS)
        get_target_property(sw_plugin_dir sw40815 SW_QT_PLUGIN_DIR)
        set(sw_folder_args "-DPROGRAMS=$<TARGET_FILE:sw40815>|$<TARGET_FILE:sw40815-cli>"
            -DWINDOW=$<TARGET_FILE:sw40815> -DPLUGINS=${sw_plugins} -DDIRS=${sw_dirs}
            -DQT_PLUGIN_DIR=${sw_plugin_dir} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM_DIR=${SW_PROGRAM_DIR}
            -DLANGUAGE_DIR=${PROJECT_SOURCE_DIR}/dist/LANGUAGE)
        list(APPEND sw_folder_depends sw40815 sw_language_files ${sw_icon}
             ${PROJECT_SOURCE_DIR}/cmake/windows_runtime_copy.cmake ${PROJECT_SOURCE_DIR}/dist/windows/qt.conf)
        file(GLOB sw_shipped_languages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dist/LANGUAGE/*)
        list(APPEND sw_folder_depends ${sw_shipped_languages})
        set(sw_nsis_icon -DICON=${sw_icon})
        # The portable copy unpacks into a folder of its own.
        set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    else()
        set(sw_product "SW40815 Command-Line Tool")
        set(sw_file_name sw40815-cli-${PROJECT_VERSION})
        set(sw_nsis_icon)
        set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    endif()
    add_custom_command(
        OUTPUT ${sw_folder_list}
        COMMAND ${CMAKE_COMMAND} -DDIR=${sw_folder} -DNSH=${sw_folder_list} -DSTRIP=${CMAKE_STRIP}
                ${sw_folder_args} -P ${PROJECT_SOURCE_DIR}/cmake/windows_program_folder.cmake
        DEPENDS ${sw_folder_depends} ${PROJECT_SOURCE_DIR}/cmake/windows_program_folder.cmake
        COMMENT "Gathering the installed program folder"
        VERBATIM)
    add_custom_target(windows_program_folder ALL DEPENDS ${sw_folder_list})

    install(DIRECTORY ${sw_folder}/ DESTINATION . USE_SOURCE_PERMISSIONS)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${sw_file_name}-win64)
    include(CPack)

    find_program(SW_MAKENSIS makensis REQUIRED)
    set(sw_installer ${CMAKE_BINARY_DIR}/${sw_file_name}-setup.exe)
    add_custom_command(
        OUTPUT ${sw_installer}
        COMMAND ${SW_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION} "-DPRODUCT=${sw_product}"
                -DFILES=${sw_folder_list} ${sw_nsis_icon} -DOUTFILE=${sw_installer}
                ${PROJECT_SOURCE_DIR}/dist/windows/sw40815.nsi
        DEPENDS ${sw_folder_list} ${PROJECT_SOURCE_DIR}/dist/windows/sw40815.nsi
        COMMENT "Making the installer ${sw_file_name}-setup.exe"
        VERBATIM)
    add_custom_target(windows_installer DEPENDS ${sw_installer})
    return()
endif()

# The release date of this version, for the metainfo and the changelog.
set(SW_RELEASE_DATE 2026-12-12)
execute_process(COMMAND date -R -u -d "${SW_RELEASE_DATE} 12:00:00 UTC"
                OUTPUT_VARIABLE SW_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

find_program(SW_HELP2MAN help2man REQUIRED)
find_program(SW_GZIP gzip REQUIRED)

set(sw_program_folder opt/sw40815)
set(sw_staging ${CMAKE_BINARY_DIR}/package)
set(sw_programs sw40815 sw40815-cli sw40815-sim)
set(sw_package_files)

install(TARGETS ${sw_programs} RUNTIME DESTINATION ${sw_program_folder})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/dist/LANGUAGE/ DESTINATION ${sw_program_folder}/LANGUAGE
        FILES_MATCHING PATTERN "*.lng" PATTERN "*.bmp")

# Each program on the path is a link into the program folder, so that the programs still find
# the folder they belong to.
file(MAKE_DIRECTORY ${sw_staging}/bin)
foreach(program ${sw_programs})
    file(CREATE_LINK /${sw_program_folder}/${program} ${sw_staging}/bin/${program} SYMBOLIC)
    install(FILES ${sw_staging}/bin/${program} DESTINATION usr/bin)

    # The manual page from the program's own --help and --version, with the sections of its
    # include file added.
    set(page ${sw_staging}/man/${program}.1)
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${sw_staging}/man
        COMMAND ${SW_HELP2MAN} --no-info --section=1
                --include=${PROJECT_SOURCE_DIR}/dist/linux/man/${program}.h2m --output=${page}
                $<TARGET_FILE:${program}>
        COMMAND ${SW_GZIP} -9nf ${page}
        DEPENDS ${program} ${PROJECT_SOURCE_DIR}/dist/linux/man/${program}.h2m
        COMMENT "Making the manual page of ${program}"
        VERBATIM)
    list(APPEND sw_package_files ${page}.gz)
    install(FILES ${page}.gz DESTINATION usr/share/man/man1)
endforeach()

# The USB serial adapters the udev rule opens to the user at the seat, as vendor:product: FTDI,
# CH340/CH341 and CH9102, CP210x, PL2303. The metainfo names the same ones as hardware it supports.
set(sw_serial_adapters
    0403:6001 0403:6010 0403:6011 0403:6014 0403:6015
    1a86:7523 1a86:5523 1a86:55d3 1a86:55d4
    10c4:ea60 10c4:ea70 10c4:ea71
    067b:2303 067b:23a3 067b:23c3 067b:23d3)
set(SW_UDEV_ADAPTER_MATCHES)
set(SW_METAINFO_MODALIASES)
foreach(adapter ${sw_serial_adapters})
    string(REPLACE ":" ";" ids ${adapter})
    list(GET ids 0 vendor)
    list(GET ids 1 product)
    string(TOUPPER "${vendor}" vendor_upper)
    string(TOUPPER "${product}" product_upper)
    string(APPEND SW_UDEV_ADAPTER_MATCHES
           "ATTRS{idVendor}==\"${vendor}\", ATTRS{idProduct}==\"${product}\", GOTO=\"sw40815_adapter\"\n")
    string(APPEND SW_METAINFO_MODALIASES "    <modalias>usb:v${vendor_upper}p${product_upper}d*</modalias>\n")
endforeach()
string(STRIP "${SW_UDEV_ADAPTER_MATCHES}" SW_UDEV_ADAPTER_MATCHES)
string(REGEX REPLACE "\n$" "" SW_METAINFO_MODALIASES "${SW_METAINFO_MODALIASES}")
configure_file(${PROJECT_SOURCE_DIR}/dist/linux/70-sw40815.rules.in ${sw_staging}/70-sw40815.rules @ONLY)

configure_file(${PROJECT_SOURCE_DIR}/dist/linux/sw40815.desktop.in ${sw_staging}/${SW_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/dist/linux/sw40815.metainfo.xml.in ${sw_staging}/${SW_APP_ID}.metainfo.xml
               @ONLY)
# The field's validators check the desktop entry and the metainfo as they will ship.
if(SW_BUILD_TESTS)
    add_test(NAME dist.desktop_entry COMMAND desktop-file-validate ${sw_staging}/${SW_APP_ID}.desktop)
    add_test(NAME dist.metainfo COMMAND appstreamcli validate --no-net ${sw_staging}/${SW_APP_ID}.metainfo.xml)
endif()
install(FILES ${sw_staging}/${SW_APP_ID}.desktop DESTINATION usr/share/applications)
install(FILES ${sw_staging}/${SW_APP_ID}.metainfo.xml DESTINATION usr/share/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/dist/icons/sw40815.svg DESTINATION usr/share/icons/hicolor/scalable/apps
        RENAME ${SW_APP_ID}.svg)
foreach(size 48 256)
    set(icon ${sw_staging}/icons/${size}/${SW_APP_ID}.png)
    add_custom_command(
        OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${sw_staging}/icons/${size}
        COMMAND ${SW_RSVG_CONVERT} --width=${size} --height=${size} --output=${icon}
                ${PROJECT_SOURCE_DIR}/dist/icons/sw40815.svg
        DEPENDS ${PROJECT_SOURCE_DIR}/dist/icons/sw40815.svg
        COMMENT "Drawing the ${size} pixel icon"
        VERBATIM)
    list(APPEND sw_package_files ${icon})
    install(FILES ${icon} DESTINATION usr/share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian 12 keeps udev's rules in /lib; a lower number than 73-seat-late.rules, which grants
# what the uaccess tag asks for.
install(FILES ${sw_staging}/70-sw40815.rules DESTINATION lib/udev/rules.d)

configure_file(${PROJECT_SOURCE_DIR}/dist/debian/changelog.in ${sw_staging}/doc/changelog @ONLY)
add_custom_command(
    OUTPUT ${sw_staging}/doc/changelog.gz
    COMMAND ${SW_GZIP} -9nkf ${sw_staging}/doc/changelog
    DEPENDS ${sw_staging}/doc/changelog
    VERBATIM)
list(APPEND sw_package_files ${sw_staging}/doc/changelog.gz)
install(FILES ${sw_staging}/doc/changelog.gz ${PROJECT_SOURCE_DIR}/dist/debian/copyright
        DESTINATION usr/share/doc/sw40815)
install(FILES ${PROJECT_SOURCE_DIR}/dist/debian/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME sw40815)

add_custom_target(sw_package_files ALL DEPENDS ${sw_package_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link come from shlibdeps; the loader cannot see what Qt loads as
# plugins and data: the platform plugins that open a window, and the translations of Qt's own
# texts (the buttons of message boxes) that the window loads for its language.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
include(CPack)
