# Build flags shared by every target of the project.
#
# Same events must give bit-identical audio: no fused multiply-add contraction and no
# fast-math anywhere, and no -march=native, so every machine runs the same instructions.
add_compile_options(-ffp-contract=off -fno-fast-math)

# MinGW's <cmath> declares M_PI and its kin only when asked to under strict ISO C++.
if(MINGW)
    add_compile_definitions(_USE_MATH_DEFINES)
endif()

if(VELTRO_SANITIZE)
    # "undefined" leaves out float-to-integer conversions of values out of the target's range;
    # they are undefined too, and the patch converts many floats: checked as well.
    set(_veltro_sanitize_list ${VELTRO_SANITIZE})
    if("undefined" IN_LIST _veltro_sanitize_list)
        list(APPEND _veltro_sanitize_list float-cast-overflow)
    endif()
    string(REPLACE ";" "," _veltro_sanitizers "${_veltro_sanitize_list}")
    add_compile_options(-fsanitize=${_veltro_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${_veltro_sanitizers})
endif()

# Warnings are errors on our own sources only: third-party headers (JUCE's under g++ 12)
# are included as system headers or compiled in targets that do not call this.
function(veltro_own_code target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Woverloaded-virtual -Werror)
endfunction()
