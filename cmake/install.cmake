# What `cmake --install` puts into the prefix: the library in its library
# folder, the public headers under include/tessaline/ in their source
# folders (so that they include each other as in the source tree), and
# the pkg-config file tessaline.pc.  The Python modules are installed by
# cmake/python.cmake.
include(GNUInstallDirs)

install(TARGETS tessaline LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Public: a header that opens the C interface's extern "C" block, unless it
# is a private or internal one shared only by the sources beside it.
file(GLOB_RECURSE _tessaline_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/toolkit/*.h ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/pmod/*.h)
foreach(_h ${_tessaline_headers})
  if(_h MATCHES "_(private|internal)\\.h$")
    continue()
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/${_h} _c_block REGEX "^extern \"C\"" LIMIT_COUNT 1)
  if(_c_block)
    get_filename_component(_dir ${_h} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/${_h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessaline/${_dir})
  endif()
endforeach()

# tessaline.pc is written at install time, so that it names the prefix the
# files go to, also one given only then (`cmake --install BUILD --prefix
# DIR`); staged in a folder of its own per prefix, so that installs into
# two prefixes at once do not mix their files.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(_pc_dest ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
else()
  set(_pc_dest "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PC_VERSION \"${PROJECT_VERSION}\")
  foreach(_v PC_LIBDIR PC_INCLUDEDIR)
    if(NOT IS_ABSOLUTE \"\${\${_v}}\")
      set(\${_v} \"\\\${prefix}/\${\${_v}}\")
    endif()
  endforeach()
  string(MD5 _pc_key \"\${CMAKE_INSTALL_PREFIX}\")
  set(_pc \"${CMAKE_BINARY_DIR}/pkgconfig/\${_pc_key}/tessaline.pc\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/tessaline.pc.in\" \"\${_pc}\" @ONLY)
  file(INSTALL DESTINATION \"${_pc_dest}\" TYPE FILE FILES \"\${_pc}\")
  file(REMOVE_RECURSE \"${CMAKE_BINARY_DIR}/pkgconfig/\${_pc_key}\")
")
