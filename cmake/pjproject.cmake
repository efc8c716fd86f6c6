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
target_link_libraries(pjproject INTERFACE
  -Wl,--start-group ${pj_paths} -Wl,--end-group
  srtp2 gsm speex speexdsp ssl crypto uuid m rt asound Threads::Threads)
