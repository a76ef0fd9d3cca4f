# brevast-gateway's part of the installation and of the Debian package: the program, its man
# page, an example configuration, the systemd unit, and the maintainer scripts that make
# the system user brevast. Included by Packaging.cmake before CPack.

install(TARGETS brevast-gateway RUNTIME DESTINATION bin)

# The configuration and the unit live outside /usr: under a prefix that ends in /usr (the
# Debian package, whose staging prefix does too) they go beside it, to /etc/brevast and
# /lib/systemd/system; under any other prefix (cmake --install build --prefix DIR) beneath
# it, so nothing lands outside DIR. Decided at install time, when the prefix is known.
install(CODE [[
    if(CMAKE_INSTALL_PREFIX MATCHES "/usr/?$")
        set(brevast_beside_usr "../")
    else()
        set(brevast_beside_usr "")
    endif()
]])
install(FILES ${PROJECT_SOURCE_DIR}/packaging/gateway/gateway.ini.exemplo
        DESTINATION "\${brevast_beside_usr}etc/brevast")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/gateway/brevast-gateway.service
        DESTINATION "\${brevast_beside_usr}lib/systemd/system")

# The man page, made from --help as brevast-cli's is.
add_custom_command(
    OUTPUT ${brevast_man_dir}/brevast-gateway.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${brevast_man_dir}
    COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:brevast-gateway>:$ENV{PATH}"
            ${BREVAST_HELP2MAN} --locale=C.UTF-8 --no-info --section=1
            "--version-string=brevast-gateway ${PROJECT_VERSION}"
            --include=${PROJECT_SOURCE_DIR}/packaging/gateway/brevast-gateway.h2m
            --output=${brevast_man_dir}/brevast-gateway.1 brevast-gateway
    COMMAND gzip -9nf ${brevast_man_dir}/brevast-gateway.1
    DEPENDS brevast-gateway ${PROJECT_SOURCE_DIR}/packaging/gateway/brevast-gateway.h2m
    VERBATIM)
add_custom_target(brevast-gateway-man ALL DEPENDS ${brevast_man_dir}/brevast-gateway.1.gz)
install(FILES ${brevast_man_dir}/brevast-gateway.1.gz DESTINATION share/man/man1)

# The user brevast (adduser), made by postinst; the unit made known to systemd, not enabled.
# The example configuration is a conffile: an edited copy survives an upgrade.
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
     ${PROJECT_SOURCE_DIR}/packaging/gateway/postinst
     ${PROJECT_SOURCE_DIR}/packaging/gateway/prerm
     ${PROJECT_SOURCE_DIR}/packaging/gateway/postrm
     ${PROJECT_SOURCE_DIR}/packaging/gateway/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", adduser")
