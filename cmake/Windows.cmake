# What the Windows programs carry besides their code: the icon, drawn from the same SVG as the
# Linux menu's at every build, and a version resource ("Brevast", the project's version).

find_program(BREVAST_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(BREVAST_ICOTOOL icotool REQUIRED)

set(brevast_icon ${PROJECT_BINARY_DIR}/windows/brevast.ico)
set(brevast_icon_sizes 16 24 32 48 64 256)
set(brevast_icon_pngs "")
set(brevast_icon_commands "")
foreach(size IN LISTS brevast_icon_sizes)
    set(png ${PROJECT_BINARY_DIR}/windows/brevast-${size}.png)
    list(APPEND brevast_icon_pngs ${png})
    list(APPEND brevast_icon_commands
         COMMAND ${BREVAST_RSVG_CONVERT} -w ${size} -h ${size}
                 ${PROJECT_SOURCE_DIR}/packaging/brevast.svg -o ${png})
endforeach()
add_custom_command(
    OUTPUT ${brevast_icon}
    ${brevast_icon_commands}
    COMMAND ${BREVAST_ICOTOOL} -c -o ${brevast_icon} ${brevast_icon_pngs}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/brevast.svg
    VERBATIM)
add_custom_target(brevast-windows-icon DEPENDS ${brevast_icon})

# The icon and the version resource for `target`, described as `description` (Portuguese).
function(brevast_windows_resources target description)
    set(brevast_target ${target})
    set(brevast_description ${description})
    set(rc ${PROJECT_BINARY_DIR}/windows/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${brevast_icon})
    target_sources(${target} PRIVATE ${rc})
    add_dependencies(${target} brevast-windows-icon)
endfunction()
