// Lists the cards, one a line, and reads one block of 960 positions from
// the card in slot 0. Build it with Vorlan.cs beside vorlan.dll of the
// program's bitness, from a Developer Command Prompt:
//   csc /platform:x64 Example.cs Vorlan.cs      (x86 for the 32-bit DLL)
using System;
using System.Linq;
using Vorlan;

static class Example
{
    static int Main()
    {
        Console.WriteLine("this process is " + Native.Bitness + ": it needs the " +
                          Native.Bitness + " vorlan.dll");
        byte[] list = new byte[Native.CardListSize];
        int found = Native.FindZunDevice(list);
        if (found < 0)
        {
            Console.Error.WriteLine("the HID layer could not be initialised");
            return 1;
        }
        string[] names = Native.CardNames(list, found);
        for (int slot = 0; slot < names.Length; ++slot)
        {
            Console.WriteLine("slot " + slot + ": " + names[slot]);
        }
        if (found < 1)
        {
            Console.Error.WriteLine("no card");
            return 3;
        }

        const uint count = 960;
        int[] values = Enumerable.Repeat(Native.ValueUnwritten, Native.DataValuesSize(count))
                           .ToArray();
        int[] info = new int[Native.InfoSize];
        int[] tailWords = new int[Native.TailWordsSize];
        int[] tailBytes = new int[Native.TailBytesSize];
        int result = Native.GetZunData(0, values, count, info, tailWords, tailBytes);
        if (result == Native.NoCard)
        {
            Console.Error.WriteLine("the card could not be opened");
            return 3;
        }
        if (result == -1)
        {
            Console.Error.WriteLine("no valid frame arrived");
            return 1;
        }
        int[] written = values.Take((int)Native.FillLimit(count))
                            .Where(value => value != Native.ValueUnwritten).ToArray();
        Console.WriteLine("result " + result + ", kind " + info[4] + ", " + written.Length +
                          " values: " + string.Join(" ", written.Take(8)));
        Native.CloseZunDevice(0);
        return 0;
    }
}
