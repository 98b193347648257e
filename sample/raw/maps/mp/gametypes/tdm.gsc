// Team deathmatch of the sample installation: nothing to set up yet.
main()
{
}
