// The dog behaviour "dog_move": runs or walks along its path; the code moves
// it, the script only keeps running until it is replaced.
main()
{
    self endon("killanimscript");
    for (;;)
        wait 0.05;
}
