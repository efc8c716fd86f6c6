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
  target_link_libraries(pjproject INTERFACE
    -Wl,--start-group ${pj_paths} -Wl,--end-group
    srtp2 gsm speex speexdsp ssl crypto uuid m rt asound Threads::Threads)
endif()
