// The window icon: a 256 x 256 PNG, taken byte for byte from desktop/data/
// through the assembler's search path.
        .section .rodata
        .balign 16
        .globl  ko_icon_png_begin
        .hidden ko_icon_png_begin
ko_icon_png_begin:
        .incbin "icon.png"
        .globl  ko_icon_png_end
        .hidden ko_icon_png_end
ko_icon_png_end:
        .byte   0

        .section .note.GNU-stack,"",@progbits
