# Installing and the Debian package: `cmake --install` puts the programs in bin/, the stand-in
# comparison in lib/brevast/ (where brevast --demo looks for it), the menu entry, the icon and
# brevast-cli's man page under share/; CPack makes a .deb of the same (scripts/package.sh).

install(TARGETS brevast brevast-cli central-sim RUNTIME DESTINATION bin)
install(TARGETS brevast-standin-matcher LIBRARY DESTINATION ${BREVAST_INSTALL_STANDIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/brevast.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/brevast.svg
        DESTINATION share/icons/hicolor/scalable/apps)

# brevast-cli's man page, made from its own --help at every build, so the two cannot differ.
# Run through PATH, so the page names the program and not the build folder; in a UTF-8
# locale, so the accents come through.
find_program(BREVAST_HELP2MAN help2man REQUIRED)
set(brevast_man_dir ${PROJECT_BINARY_DIR}/man)
add_custom_command(
    OUTPUT ${brevast_man_dir}/brevast-cli.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${brevast_man_dir}
    COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:brevast-cli>:$ENV{PATH}"
            ${BREVAST_HELP2MAN} --locale=C.UTF-8 --no-info --section=1
            "--name=cliente de linha de comando da central Tervane IP"
            "--version-string=brevast-cli ${PROJECT_VERSION}"
            --output=${brevast_man_dir}/brevast-cli.1 brevast-cli
    COMMAND gzip -9nf ${brevast_man_dir}/brevast-cli.1
    DEPENDS brevast-cli
    VERBATIM)
add_custom_target(brevast-cli-man ALL DEPENDS ${brevast_man_dir}/brevast-cli.1.gz)
install(FILES ${brevast_man_dir}/brevast-cli.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevast)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brevast)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ferramenta da central de controle de acesso Tervane IP")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Cliente TCP da central de controle de acesso Tervane IP: envia os comandos da central "
       "e mostra cada resposta, em bytes e decodificada. Inclui brevast-cli, a mesma sessão "
       "sem janela, e central-sim, uma central simulada.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brevast <brevast@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries the programs link, as dpkg-shlibdeps finds them; the font the window's fixed
# layout was measured with is no library, so it is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation2)
include(${CMAKE_CURRENT_LIST_DIR}/GatewayPackaging.cmake)
include(CPack)
