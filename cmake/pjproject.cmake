# pjproject's static libraries from the install prefix, as one target.
set(pj_triplet "")
file(GLOB pj_core_lib "${FONAXIS_PJPROJECT_PREFIX}/lib/libpj-*.a")
string(REGEX REPLACE ".*/libpj-(.*)\\.a$" "\\1" pj_triplet "${pj_core_lib}")

set(pj_libs pjsua pjsip-ua pjsip-simple pjsip pjmedia-codec pjmedia-videodev pjmedia-audiodev
            pjmedia pjnath pjlib-util pj resample)
set(pj_paths "")
foreach(name IN LISTS pj_libs)
  list(APPEND pj_paths "${FONAXIS_PJPROJECT_PREFIX}/lib/lib${name}-${pj_triplet}.a")
endforeach()

add_library(pjproject INTERFACE)
target_include_directories(pjproject SYSTEM INTERFACE "${FONAXIS_PJPROJECT_PREFIX}/include")
target_compile_definitions(pjproject INTERFACE PJ_AUTOCONF=1 PJ_IS_BIG_ENDIAN=0 PJ_IS_LITTLE_ENDIAN=1)
if(WIN32)
  # The stack's own SRTP, the codecs cross-built beside it, no TLS.
  target_link_libraries(pjproject INTERFACE
    -Wl,--start-group ${pj_paths} "${FONAXIS_PJPROJECT_PREFIX}/lib/libsrtp-${pj_triplet}.a"
    -Wl,--end-group
    "${FONAXIS_CODECS_PREFIX}/lib/libgsm.a" "${FONAXIS_CODECS_PREFIX}/lib/libspeex.a"
    "${FONAXIS_CODECS_PREFIX}/lib/libspeexdsp.a"
    winmm ole32 ws2_32 wsock32 iphlpapi Threads::Threads)
else()
  # The package's library carries the codecs and SRTP inside it, so a
  # machine without them can load it: SRTP from Debian's static archive (its
  # NSS stays shared), the codecs built position-independent by
  # scripts/install-windows-deps.sh (Debian's static ones are not).
  option(FONAXIS_STATIC_CODECS "Link the codec and SRTP libraries statically" OFF)
  set(pj_codec_libs srtp2 gsm speex speexdsp)
  if(FONAXIS_STATIC_CODECS)
    if(NOT FONAXIS_CODECS_PREFIX)
      execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/install-windows-deps.sh
                              --print-codecs x86_64-linux-gnu
                      OUTPUT_VARIABLE FONAXIS_CODECS_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    if(NOT EXISTS "${FONAXIS_CODECS_PREFIX}/lib/libspeex.a")
      message(FATAL_ERROR "codecs not found in ${FONAXIS_CODECS_PREFIX}: run scripts/install-windows-deps.sh")
    endif()
    find_library(pj_static_srtp2 NAMES libsrtp2.a REQUIRED)
    set(pj_codec_libs "${pj_static_srtp2}" nss3 nspr4
        "${FONAXIS_CODECS_PREFIX}/lib/libgsm.a" "${FONAXIS_CODECS_PREFIX}/lib/libspeex.a"
        "${FONAXIS_CODECS_PREFIX}/lib/libspeexdsp.a")
  endif()
  target_link_libraries(pjproject INTERFACE
    -Wl,--start-group ${pj_paths} -Wl,--end-group
    ${pj_codec_libs} ssl crypto uuid m rt asound Threads::Threads)
endif()
