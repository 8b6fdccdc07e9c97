/* The built extractor program as read-only data. */
    .section .rodata
    .balign 16
    .globl zavex_stub_begin
zavex_stub_begin:
    .incbin ZAVEX_STUB_FILE
    .globl zavex_stub_end
zavex_stub_end:
    .section .note.GNU-stack,"",@progbits
