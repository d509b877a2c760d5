// The model pack's JSON bytes, taken verbatim from the data file whose path
// the build passes as KO_CALCULUS_PACK_FILE. A zero byte follows the text
// but lies outside the [begin, end) range.
        .section .rodata
        .balign 16
        .globl  ko_calculus_pack_begin
        .hidden ko_calculus_pack_begin
        .type   ko_calculus_pack_begin, @object
ko_calculus_pack_begin:
        .incbin KO_CALCULUS_PACK_FILE
        .globl  ko_calculus_pack_end
        .hidden ko_calculus_pack_end
        .type   ko_calculus_pack_end, @object
ko_calculus_pack_end:
        .byte   0
        .size   ko_calculus_pack_begin, ko_calculus_pack_end - ko_calculus_pack_begin
        .size   ko_calculus_pack_end, 1

        .section .note.GNU-stack,"",@progbits
