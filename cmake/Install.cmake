# What `cmake --install` puts where: VLSDKWrapper as a library other
# programs build against, and the program and the simulator ready to start.
#
#   include/   vl_sdk_wrapper.h, vl_api.h, vl_version.h
#   lib/       libVLSDKWrapper.so.1 (SONAME, with .so.1.x.y and the plain
#              .so beside it), the network SDK, player and ONVIF stand-ins
#              it and the program load (libVLNet.so, libVLPlay.so,
#              libVLOnvifs.so)
#   lib/pkgconfig/vlsdkwrapper.pc
#   lib/cmake/VLSDKWrapper/   find_package(VLSDKWrapper) ->
#              VLSDKWrapper::VLSDKWrapper
#   bin/       dorvex-device-config with its data files (config.xml,
#              Language/, translations/), devsim
#   share/doc/vlsdkwrapper/INTEGRATING.md   (docs/INTEGRATING.md)
#
# Every installed binary finds its libraries relative to itself (RUNPATH
# $ORIGIN in lib/, $ORIGIN/../lib in bin/), so the tree works wherever it is
# unpacked; no build folder is named in it. The installed files are built
# with their installed run path (BUILD_WITH_INSTALL_RPATH): CMake otherwise
# pads the build's run path with an empty entry, to make room for writing
# the installed one in place, and the loader reads an empty entry as the
# folder the program is started from. The programs carry $ORIGIN as well,
# as the build keeps them beside their libraries.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VL_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VLSDKWrapper)
# A program in bin/ reaches lib/ thus.
file(RELATIVE_PATH VL_PROGRAM_RPATH ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(VL_PROGRAM_RPATH "$ORIGIN/${VL_PROGRAM_RPATH}")
# The interface's version, as the library's own (include/vl_version.h).
get_target_property(VL_INSTALL_VERSION VLSDKWrapper VERSION)

# The library's header folder is the source folder in the build and
# include/ once installed.
set_target_properties(VLSDKWrapper PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES
        "$<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/sdkwrapper/include>;$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")

install(TARGETS VLSDKWrapper EXPORT VLSDKWrapperTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
    ${CMAKE_SOURCE_DIR}/sdkwrapper/include/vl_sdk_wrapper.h
    ${CMAKE_SOURCE_DIR}/sdkwrapper/include/vl_api.h
    ${CMAKE_SOURCE_DIR}/sdkwrapper/include/vl_version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# What a program that uses the library needs beyond the header.
install(FILES ${CMAKE_SOURCE_DIR}/docs/INTEGRATING.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vlsdkwrapper)

# The stand-ins beside the library that loads them.
foreach(standin VLNet VLPlay VLOnvifs)
    if(TARGET ${standin})
        set_target_properties(${standin} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
        install(TARGETS ${standin} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
endforeach()

# The CMake package.
install(EXPORT VLSDKWrapperTargets NAMESPACE VLSDKWrapper:: DESTINATION ${VL_INSTALL_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VLSDKWrapperConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/VLSDKWrapperConfig.cmake
    INSTALL_DESTINATION ${VL_INSTALL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/VLSDKWrapperConfigVersion.cmake
    VERSION ${VL_INSTALL_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/cmake/VLSDKWrapperConfig.cmake
    ${CMAKE_BINARY_DIR}/cmake/VLSDKWrapperConfigVersion.cmake
    DESTINATION ${VL_INSTALL_CMAKE_DIR})

# The pkg-config file; its prefix is found from its own place, so the tree
# may move.
set(VL_PC_VERSION ${VL_INSTALL_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/cmake/vlsdkwrapper.pc.in ${CMAKE_BINARY_DIR}/cmake/vlsdkwrapper.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/vlsdkwrapper.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The program with the data files it reads beside itself, and the simulator.
# A program the build makes by name only (the sanitizer builds' program) is
# not installed.
set(VL_INSTALLED_PROGRAMS)
foreach(program dorvex-device-config devsim)
    if(TARGET ${program})
        get_target_property(vl_by_name_only ${program} EXCLUDE_FROM_ALL)
        if(NOT vl_by_name_only)
            list(APPEND VL_INSTALLED_PROGRAMS ${program})
        endif()
    endif()
endforeach()
foreach(program ${VL_INSTALLED_PROGRAMS})
    set_target_properties(${program} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "${VL_PROGRAM_RPATH};$ORIGIN")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
if(dorvex-device-config IN_LIST VL_INSTALLED_PROGRAMS)
    # As the build lays them out beside the program (app/resources): the
    # settings file, the language files the build makes, Qt's translations.
    install(FILES ${CMAKE_BINARY_DIR}/bin/config.xml DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/Language DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/translations DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
endif()
