// The two JSON texts the desktop carries: the model family's index and the
// Calculus model's display catalogue, taken byte for byte from desktop/data/
// (on the assembler's search path). A zero byte follows each text but lies
// outside its [begin, end) range.
        .section .rodata

        .macro ko_text name, file
        .balign 16
        .globl  ko_\name\()_begin
        .hidden ko_\name\()_begin
ko_\name\()_begin:
        .incbin "\file"
        .globl  ko_\name\()_end
        .hidden ko_\name\()_end
ko_\name\()_end:
        .byte   0
        .endm

        ko_text family_index, "family_index.json"
        ko_text calculus_catalogue, "calculus_catalogue.json"

        .section .note.GNU-stack,"",@progbits
