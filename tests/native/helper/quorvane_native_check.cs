// Drives the helper script's native class against fake_user32 and prints what it returns.
using System;
using QuorvaneNativeSource;

public static class QuorvaneNativeCheck
{
    public static int Main()
    {
        IntPtr site = new IntPtr(77);
        QuorvaneNative.Key(site, 0x35);
        QuorvaneNative.Char(site, '5');
        Console.WriteLine("first " + QuorvaneNative.FirstChild(new IntPtr(5), "InputSiteWindowClass"));
        Console.WriteLine("none " + QuorvaneNative.FirstChild(new IntPtr(5), "inputsitewindowclass"));
        foreach (TopWindow top in QuorvaneNative.TopWindows())
        {
            Console.WriteLine("top " + top.Handle + " " + top.ProcessId + " " + top.Title);
        }
        foreach (int window in new int[] { 50, 70, 71, 72, 73 })
        {
            Console.WriteLine("forward " + window + " " + QuorvaneNative.BringForward(new IntPtr(window)));
        }
        Console.WriteLine("awareness " + QuorvaneNative.SetPerMonitorDpiAware());
        return 0;
    }
}
