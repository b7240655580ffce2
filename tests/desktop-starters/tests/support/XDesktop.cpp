// The one place that may start them.
void start()
{
    run("Xvfb");
}
