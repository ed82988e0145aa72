# SPDX-License-Identifier: MIT
# Writes and installs hashtab.pc.  It runs at install time, since only then
# is the prefix known: cmake --install --prefix changes it after configuring.
# install(CODE) in CMakeLists.txt sets HASHTAB_PC_TEMPLATE, HASHTAB_PC_BUILD
# (where to write it), HASHTAB_PC_LIBDIR, HASHTAB_PC_INCLUDEDIR (as
# CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR give them), and
# PROJECT_DESCRIPTION and PROJECT_VERSION.
#
# In a system prefix the file names the prefix plainly: pkg-config leaves
# out the system's -I and -L only when it sees them written so, and the
# caller's own -L options are then not preceded by the system's.  Elsewhere
# the file finds the prefix from its own place (${pcfiledir}), so the tree
# can be installed with --prefix or DESTDIR and moved without editing it.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$" OR IS_ABSOLUTE "${HASHTAB_PC_LIBDIR}")
  string(REGEX REPLACE "(.)/$" "\\1" HASHTAB_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH to_prefix /prefix/${HASHTAB_PC_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  set(HASHTAB_PC_PREFIX "\${pcfiledir}/${to_prefix}")
endif()
if(IS_ABSOLUTE "${HASHTAB_PC_LIBDIR}")
  set(destination "${HASHTAB_PC_LIBDIR}/pkgconfig")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${HASHTAB_PC_LIBDIR}/pkgconfig")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(NOT IS_ABSOLUTE "${HASHTAB_PC_${dir}}")
    set(HASHTAB_PC_${dir} "\${prefix}/${HASHTAB_PC_${dir}}")
  endif()
endforeach()
configure_file(${HASHTAB_PC_TEMPLATE} ${HASHTAB_PC_BUILD}/hashtab.pc @ONLY)
file(INSTALL ${HASHTAB_PC_BUILD}/hashtab.pc DESTINATION "${destination}")
