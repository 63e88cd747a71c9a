# Runs at install time (from cmake_install.cmake): writes the systemd units with the paths of
# this installation and installs the environment files they read.
#   LINDORA_UNITS            programs that have a packaging/systemd/<program>.service.in
#   LINDORA_PACKAGING_DIR    the packaging folder of the sources
#   LINDORA_STAGING_DIR      a folder of the build tree for the written units
#   LINDORA_RELATIVE_*DIR    bin, share/lindora and share/doc/lindora under the prefix
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(kind BINDIR DATADIR DOCDIR)
    if(IS_ABSOLUTE "${LINDORA_RELATIVE_${kind}}")
        set(LINDORA_${kind} "${LINDORA_RELATIVE_${kind}}")
    else()
        set(LINDORA_${kind} "${prefix}/${LINDORA_RELATIVE_${kind}}")
    endif()
endforeach()
# Programs installed for the system (/usr) read their settings from /etc, others from the
# etc folder of their prefix, as GNUInstallDirs has it.
if(prefix STREQUAL "/usr" OR prefix STREQUAL "/")
    set(LINDORA_SYSCONFDIR /etc)
else()
    set(LINDORA_SYSCONFDIR "${prefix}/etc")
endif()

# Installations into different places at the same time must not share the written files.
string(MD5 place "$ENV{DESTDIR}${prefix}")
set(staging "${LINDORA_STAGING_DIR}/${place}")
foreach(unit IN LISTS LINDORA_UNITS)
    configure_file("${LINDORA_PACKAGING_DIR}/systemd/${unit}.service.in" "${staging}/${unit}.service" @ONLY)
    file(INSTALL "${staging}/${unit}.service" DESTINATION "${prefix}/lib/systemd/system")
    if(EXISTS "${LINDORA_PACKAGING_DIR}/default/${unit}")
        file(INSTALL "${LINDORA_PACKAGING_DIR}/default/${unit}" DESTINATION "${LINDORA_SYSCONFDIR}/default")
    endif()
endforeach()
