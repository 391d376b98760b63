# Tools built beside the library:
#   tools/voicebuild/*.cpp   tessaline_voicebuild, the voice builder
file(GLOB VOICEBUILD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/voicebuild/*.cpp)
add_executable(tessaline_voicebuild ${VOICEBUILD_SOURCES})
target_link_libraries(tessaline_voicebuild PRIVATE tessaline)
