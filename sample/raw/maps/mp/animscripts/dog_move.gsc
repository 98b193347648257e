// The dog behaviour "dog_move": runs along its path.  The run animation's
// root motion sets the pace; the code moves the dog, the script only keeps
// running until it is replaced.
main()
{
    self endon("killanimscript");
    self setanimstate("move_run");
    for (;;)
        wait 0.05;
}
