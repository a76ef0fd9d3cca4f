# Installing and the Debian package: `cmake --install` puts the programs in bin/, the stand-in
# comparison, demo mode's central and the .xlsx files' library in their folder under lib/
# (where the programs look for them), the menu entry, the icon, the programs' man pages, the
# copyright and the changelog under share/; CPack makes a .deb of the same
# (scripts/package.sh), which lintian passes (tests/package/package_test.sh).

install(TARGETS brevast brevast-cli central-sim RUNTIME DESTINATION bin)
install(TARGETS brevast-standin-matcher brevast-demo-central brevast-xlsx
        LIBRARY DESTINATION ${BREVAST_INSTALL_PRIVATE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/brevast.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/brevast.svg
        DESTINATION share/icons/hicolor/scalable/apps)

# A man page per program, made from its own --help at every build, so the two cannot differ.
# Each program runs through PATH, so the page names it and not the build folder, with HOME
# as "~", so the default journal's path reads as any user's. brevast and brevast-cli speak
# Portuguese: help2man reads their "Uso:" line as the synopsis, and names the page's sections
# in Portuguese, in a pt_BR.UTF-8 locale made for the build (localedef, from the sources of
# the Debian package locales), since a build machine need not have it installed.
# central-sim, a developer's tool, speaks English.
find_program(BREVAST_HELP2MAN help2man REQUIRED)
find_program(BREVAST_LOCALEDEF localedef REQUIRED)
set(brevast_man_dir ${PROJECT_BINARY_DIR}/man)
set(brevast_locale_dir ${PROJECT_BINARY_DIR}/locale)
add_custom_command(
    OUTPUT ${brevast_locale_dir}/pt_BR.UTF-8/LC_CTYPE
    COMMAND ${CMAKE_COMMAND} -E make_directory ${brevast_locale_dir}
    COMMAND ${BREVAST_LOCALEDEF} -i pt_BR -f UTF-8 ${brevast_locale_dir}/pt_BR.UTF-8
    VERBATIM)
set(brevast_man_pages "")
function(brevast_man_page program locale description)
    set(page ${brevast_man_dir}/${program}.1)
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${brevast_man_dir}
        COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${program}>:$ENV{PATH}"
                "LOCPATH=${brevast_locale_dir}" "HOME=~" --unset=XDG_DATA_HOME
                ${BREVAST_HELP2MAN} --locale=${locale} --no-info --section=1
                "--name=${description}" "--version-string=${program} ${PROJECT_VERSION}"
                --output=${page} ${program}
        COMMAND gzip -9nf ${page}
        DEPENDS ${program} ${brevast_locale_dir}/pt_BR.UTF-8/LC_CTYPE
        VERBATIM)
    set(brevast_man_pages ${brevast_man_pages} ${page}.gz PARENT_SCOPE)
endfunction()
brevast_man_page(brevast pt_BR.UTF-8 "ferramenta da central de controle de acesso Tervane IP")
brevast_man_page(brevast-cli pt_BR.UTF-8 "cliente de linha de comando da central Tervane IP")
brevast_man_page(central-sim C.UTF-8 "simulated Tervane IP central for trying Brevast")
add_custom_target(brevast-man ALL DEPENDS ${brevast_man_pages})
install(FILES ${brevast_man_pages} DESTINATION share/man/man1)

# What Debian asks of every package: the copyright and, for a package of its own making, the
# changelog, whose newest entry must be this version's.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog brevast_changelog_top LIMIT_COUNT 1)
if(NOT brevast_changelog_top MATCHES "^brevast \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog has no entry for ${PROJECT_VERSION} at its top: "
                        "${brevast_changelog_top}")
endif()
set(brevast_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(
    OUTPUT ${brevast_changelog}
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${brevast_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(brevast-changelog ALL DEPENDS ${brevast_changelog})
install(FILES ${brevast_changelog} ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION share/doc/brevast)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION share/lintian/overrides RENAME brevast)

# The Wireshark dissector, made by brevast-cli from its command table at every build, where
# Wireshark 4.0 loads every user's Lua plugins on Debian (/usr/lib/<arch>/wireshark/plugins).
set(brevast_wireshark_dir ${PROJECT_BINARY_DIR}/wireshark)
add_custom_command(
    OUTPUT ${brevast_wireshark_dir}/brevast.lua
    COMMAND ${CMAKE_COMMAND} -E make_directory ${brevast_wireshark_dir}
    COMMAND brevast-cli dissector > ${brevast_wireshark_dir}/brevast.lua
    DEPENDS brevast-cli
    VERBATIM)
add_custom_target(brevast-dissector ALL DEPENDS ${brevast_wireshark_dir}/brevast.lua)
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(brevast_wireshark_plugins lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
else()
    set(brevast_wireshark_plugins lib/wireshark/plugins)
endif()
install(FILES ${brevast_wireshark_dir}/brevast.lua DESTINATION ${brevast_wireshark_plugins})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevast)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brevast)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ferramenta da central de controle de acesso Tervane IP")
# Lines of at most 80 characters, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Cliente TCP da central de controle de acesso Tervane IP: envia os comandos\n"
       "da central e mostra cada resposta, em bytes e decodificada. Inclui\n"
       "brevast-cli, a mesma sessão sem janela, e central-sim, uma central simulada.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brevast <brevast@brevast.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries the programs link, as dpkg-shlibdeps finds them; the font the window's fixed
# layout was measured with is no library, so it is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation2)
include(${CMAKE_CURRENT_LIST_DIR}/GatewayPackaging.cmake)
include(CPack)
