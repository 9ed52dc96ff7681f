# The Debian packages: `cmake --build build --target package` writes
# lomerin_<version>_amd64.deb (the client, the update module, the menu
# entry, the icon and the manual page) and lomerin-sign_<version>_amd64.deb
# (the supplier's signing tool) into the build folder. The libraries the
# programs link are found by dpkg-shlibdeps; what they load at run time
# (the fonts, Qt's translations) is named here.
include(GNUInstallDirs)

set(LOMERIN_PACKAGE_MAINTAINER "Lomerin maintainers <lomerin@packages.invalid>"
    CACHE STRING "The Maintainer field of the Debian packages")
# A supplier that builds the package for its pharmacies gives its
# Supplier.ini here: it becomes /etc/lomerin/Supplier.ini, a conffile (an
# upgrade keeps what the pharmacy's IT person changed in it, or asks, and
# only a purge removes it). The same file may be named at packaging time,
# without building again:
#   LOMERIN_PACKAGE_SUPPLIER_INI=FILE cpack --config build/CPackConfig.cmake
set(LOMERIN_PACKAGE_SUPPLIER_INI "" CACHE FILEPATH "Supplier.ini shipped as /etc/lomerin/Supplier.ini (empty: none)")

set(pkg_dir ${CMAKE_CURRENT_LIST_DIR})
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pkg_out})

# Manual pages and changelogs compressed as Debian wants them: gzip -9,
# no name or time stamp inside.
set(pkg_gz)
# The manual pages carry the version of the build.
configure_file(${pkg_dir}/lomerin.1 ${pkg_out}/src/lomerin.1 @ONLY)
configure_file(${pkg_dir}/man/ru/lomerin.1 ${pkg_out}/src/ru/lomerin.1 @ONLY)
file(MAKE_DIRECTORY ${pkg_out}/ru)
foreach(src lomerin.1 ru/lomerin.1 lomerin-sign.1 changelog)
  if(EXISTS ${pkg_out}/src/${src})
    set(from ${pkg_out}/src/${src})
  else()
    set(from ${pkg_dir}/${src})
  endif()
  add_custom_command(OUTPUT ${pkg_out}/${src}.gz
    COMMAND gzip -9n -c ${from} > ${pkg_out}/${src}.gz
    DEPENDS ${from} VERBATIM)
  list(APPEND pkg_gz ${pkg_out}/${src}.gz)
endforeach()
add_custom_target(package_files ALL DEPENDS ${pkg_gz})

# The client: /usr/bin/lomerin (renamed from the build's Lomerin).
install(TARGETS Lomerin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lomerin)
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Lomerin\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/lomerin\")"
        COMPONENT lomerin)
# The update module serves a copy in a folder of its own; a package
# install never starts it, but it stays with the client it belongs to.
install(TARGETS Update RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/lomerin COMPONENT lomerin)
install(FILES ${pkg_dir}/package DESTINATION ${CMAKE_INSTALL_DATADIR}/lomerin COMPONENT lomerin)
install(FILES ${pkg_dir}/lomerin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT lomerin)
install(FILES ${pkg_dir}/lomerin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT lomerin)
install(FILES ${pkg_out}/lomerin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT lomerin)
install(FILES ${pkg_out}/ru/lomerin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1 COMPONENT lomerin)
# The supplier's settings, from the build's setting or the packaging's
# environment (which wins). CPack stages the package under DESTDIR.
install(CODE "
  set(ini \"${LOMERIN_PACKAGE_SUPPLIER_INI}\")
  if(NOT \"\$ENV{LOMERIN_PACKAGE_SUPPLIER_INI}\" STREQUAL \"\")
    set(ini \"\$ENV{LOMERIN_PACKAGE_SUPPLIER_INI}\")
  endif()
  if(ini)
    if(NOT EXISTS \"\${ini}\")
      message(FATAL_ERROR \"LOMERIN_PACKAGE_SUPPLIER_INI names no file: \${ini}\")
    endif()
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/etc/lomerin\")
    file(COPY_FILE \"\${ini}\" \"\$ENV{DESTDIR}/etc/lomerin/Supplier.ini\")
    file(CHMOD \"\$ENV{DESTDIR}/etc/lomerin/Supplier.ini\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()" COMPONENT lomerin)

install(TARGETS lomerin-sign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lomerin-sign)
install(FILES ${pkg_out}/lomerin-sign.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT lomerin-sign)

foreach(component lomerin lomerin-sign)
  install(FILES ${pkg_dir}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
  install(FILES ${pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lomerin)
set(CPACK_PACKAGE_VERSION ${LOMERIN_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${LOMERIN_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lomerin lomerin-sign)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LOMERIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_LOMERIN_PACKAGE_NAME lomerin)
set(CPACK_DEBIAN_LOMERIN-SIGN_PACKAGE_NAME lomerin-sign)
# Loaded at run time, so no library lookup finds them: the windows' font
# (PT Sans, the closest to Tahoma's widths), Qt's Russian dialogs and the
# desktop's opener for "Инструкция", the site and the exported files.
set(CPACK_DEBIAN_LOMERIN_PACKAGE_DEPENDS "fonts-paratype, qt6-translations-l10n, xdg-utils")
# The remote help.
set(CPACK_DEBIAN_LOMERIN_PACKAGE_RECOMMENDS "x11vnc")
# The maintainer scripts (the removal tells about the users' schedules) and,
# with a Supplier.ini, the conffiles list: chosen when the package is made
# (CPackProject.cmake), as the settings file may be named then.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
configure_file(${pkg_dir}/postrm ${pkg_out}/control/postrm COPYONLY)
file(WRITE ${pkg_out}/control/conffiles "/etc/lomerin/Supplier.ini\n")
file(WRITE ${pkg_out}/CPackProject.cmake "
set(ini \"${LOMERIN_PACKAGE_SUPPLIER_INI}\")
if(NOT \"\$ENV{LOMERIN_PACKAGE_SUPPLIER_INI}\" STREQUAL \"\")
  set(ini \"\$ENV{LOMERIN_PACKAGE_SUPPLIER_INI}\")
endif()
set(CPACK_DEBIAN_LOMERIN_PACKAGE_CONTROL_EXTRA \"${pkg_out}/control/postrm\")
if(ini)
  list(APPEND CPACK_DEBIAN_LOMERIN_PACKAGE_CONTROL_EXTRA \"${pkg_out}/control/conffiles\")
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${pkg_out}/CPackProject.cmake)
# The synopsis, then the long description; CPack indents its lines and
# marks the empty line between paragraphs.
set(CPACK_DEBIAN_LOMERIN_DESCRIPTION "pharmacy client for the price list, orders and invoices of its supplier
Lomerin is the desktop program with which a retail pharmacy trades with its
wholesale drug supplier: it fetches the price list, builds and sends
orders, receives electronic invoices, computes retail prices under the
pharmacy's margins and the caps on vital drugs, and prints the consignment
note, the price register, price tags and quality certificates. Everything
crosses to the supplier as files over FTP or SFTP.

The batch mode (lomerin --batch) runs every operation without a window,
and its schedule runs the morning's price update and invoices by itself.")
set(CPACK_DEBIAN_LOMERIN-SIGN_DESCRIPTION "signing tool for the programs a supplier publishes to Lomerin
The supplier's tool that makes the key pair and the signatures of the
programs it publishes on its server for the Lomerin pharmacy client; the
client starts or installs such a program only when its signature checks.")
include(CPack)
