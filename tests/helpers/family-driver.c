// SPDX-License-Identifier: MIT
// A display driver of the tests' own for every module family, written as
// the Pi's libraries drive each one, on /dev/i2c-1 with write():
//   family-driver FAMILY ADDRESS ROWS [--colour RRGGBB] [--leds ADDR]
//                 [--no-clear-wait] TEXT...
// FAMILY: pcf8574 (the common backpack: RS P0, R/W P1, E P2, backlight P3,
// D4-D7 on P4-P7), mcp23008 (RPLCD's: IODIR 0x00, then GPIO writes: RS GP1,
// E GP2, D4-D7 GP3-GP6, backlight GP7), mcp23017 (the RGB plate: port B
// GPB7 RS, GPB6 R/W, GPB5 E, GPB4-GPB1 D4-D7; the LEDs GPA6 red, GPA7 green,
// GPB0 blue, lit low), aip31068 or st7032 (control bytes; the ST7032 with
// its extended start). Each TEXT goes on the next row of a glass of ROWS
// rows of 20 cells (0x00, 0x40, 0x14, 0x54). --colour: the RGB backlight's
// colour, on the plate its LEDs on or off, on a native module through the
// PCA9633 at --leds ADDR. --no-clear-wait: Clear Display and the next
// instruction go out in one I2C_RDWR transfer, the messages back to back on
// the wire, too early whatever else the machine does.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int bus = -1;
static const char *family;
static int isExpanderB;     // mcp23017: the LCD on port B
static uint8_t steady;      // the pins that stay as they are: backlight, LEDs
static int address;

// Messages kept for one I2C_RDWR transfer while `batching`.
enum { MAX_BATCH = 40, MAX_MESSAGE = 4 };
static int batching;
static struct i2c_msg batch[MAX_BATCH];
static uint8_t batchData[MAX_BATCH][MAX_MESSAGE];
static int batched;

static void select_address(int address)
{
    if (ioctl(bus, I2C_SLAVE, address) < 0) {
        perror("I2C_SLAVE");
        exit(1);
    }
}

static void send(const uint8_t *bytes, size_t n)
{
    if (batching && batched < MAX_BATCH && n <= MAX_MESSAGE) {
        memcpy(batchData[batched], bytes, n);
        batch[batched] = (struct i2c_msg){.addr = (uint16_t)address, .flags = 0, .len = (uint16_t)n,
                                          .buf = batchData[batched]};
        ++batched;
        return;
    }
    if (write(bus, bytes, n) != (ssize_t)n) {
        perror("write");
        exit(1);
    }
}

// One expander byte: the PCF8574's pins, or the MCP's GPIO register.
static void pins(uint8_t value)
{
    if (!strcmp(family, "pcf8574")) {
        send(&value, 1);
        return;
    }
    const uint8_t gpio[2] = {(uint8_t)(isExpanderB ? 0x13 : 0x09), value};
    send(gpio, 2);
}

// The expander bits of RS, E and D4-D7 in each wiring.
static uint8_t expanderBits(int rs, int e, unsigned nibble)
{
    uint8_t p = steady;
    if (!strcmp(family, "pcf8574")) {
        p |= (rs ? 0x01 : 0) | (e ? 0x04 : 0) | (uint8_t)(nibble << 4);
    } else if (!strcmp(family, "mcp23008")) {
        p |= (rs ? 0x02 : 0) | (e ? 0x04 : 0) | (uint8_t)(nibble << 3);
    } else {
        // The plate: D4 on GPB4 down to D7 on GPB1.
        p |= (rs ? 0x80 : 0) | (e ? 0x20 : 0);
        for (int d = 0; d < 4; ++d)
            if (nibble & (1u << d))
                p |= (uint8_t)(0x10 >> d);
    }
    return p;
}

static void nibble(int rs, unsigned n)
{
    pins(expanderBits(rs, 0, n));
    pins(expanderBits(rs, 1, n));
    pins(expanderBits(rs, 0, n));
}

// The messages kept since batching began, in one transfer.
static void flush(void)
{
    struct i2c_rdwr_ioctl_data transfer = {batch, (uint32_t)batched};
    if (ioctl(bus, I2C_RDWR, &transfer) != batched) {
        perror("I2C_RDWR");
        exit(1);
    }
    batching = batched = 0;
}

static int native(void)
{
    return !strcmp(family, "aip31068") || !strcmp(family, "st7032");
}

static void lcdByte(int rs, uint8_t b)
{
    if (native()) {
        const uint8_t message[2] = {(uint8_t)(rs ? 0x40 : 0x00), b};
        send(message, 2);
    } else {
        nibble(rs, b >> 4);
        nibble(rs, b & 0x0F);
    }
    if (!batching)
        usleep(100);
}

static void text(const char *s)
{
    if (native()) {
        // One message: the control byte with Co clear, then every character.
        uint8_t message[64];
        size_t n = 0;
        message[n++] = 0x40;
        for (; *s && n < sizeof message; ++s)
            message[n++] = (uint8_t)*s;
        send(message, n);
        usleep(100);
        return;
    }
    for (; *s; ++s)
        lcdByte(1, (uint8_t)*s);
}

static void leds(int address, unsigned colour)
{
    // As the RGB modules' libraries start the PCA9633: awake, every LED on
    // its PWM, then red (PWM2), green (PWM1), blue (PWM0).
    select_address(address);
    const uint8_t wake[2] = {0x00, 0x00}, out[2] = {0x08, 0xAA};
    const uint8_t pwm[4] = {0xA2, (uint8_t)(colour & 0xFF), (uint8_t)(colour >> 8 & 0xFF), (uint8_t)(colour >> 16)};
    send(wake, 2);
    send(out, 2);
    send(pwm, 4);
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: family-driver FAMILY ADDRESS ROWS [--colour RRGGBB] [--leds ADDR] [--no-clear-wait] TEXT...\n");
        return 2;
    }
    family = argv[1];
    address = (int)strtol(argv[2], NULL, 0);
    const int rows = atoi(argv[3]);
    int arg = 4, clearWait = 1, ledAddress = -1;
    long colour = -1;
    for (; arg < argc && !strncmp(argv[arg], "--", 2); ++arg) {
        if (!strcmp(argv[arg], "--no-clear-wait"))
            clearWait = 0;
        else if (!strcmp(argv[arg], "--colour") && arg + 1 < argc)
            colour = strtol(argv[++arg], NULL, 16);
        else if (!strcmp(argv[arg], "--leds") && arg + 1 < argc)
            ledAddress = (int)strtol(argv[++arg], NULL, 0);
    }
    bus = open("/dev/i2c-1", O_RDWR);
    if (bus < 0) {
        perror("/dev/i2c-1");
        return 1;
    }
    select_address(address);
    isExpanderB = !strcmp(family, "mcp23017");
    if (!strcmp(family, "pcf8574")) {
        steady = 0x08;
    } else if (!strcmp(family, "mcp23008")) {
        const uint8_t iodir[2] = {0x00, 0x00};
        send(iodir, 2);
        steady = 0x80;
    } else if (isExpanderB) {
        // Buttons in with their pull-ups, everything else out; the LEDs
        // lit where the colour has their channel.
        const uint8_t iodir[3] = {0x00, 0x1F, 0x00}, gppu[2] = {0x0C, 0x1F};
        send(iodir, 3);
        send(gppu, 2);
        const unsigned c = colour < 0 ? 0xFFFFFF : (unsigned)colour;
        const uint8_t gpioa[2] = {0x12, (uint8_t)((c & 0xFF0000 ? 0 : 0x40) | (c & 0x00FF00 ? 0 : 0x80))};
        send(gpioa, 2);
        steady = c & 0x0000FF ? 0 : 0x01;
    }
    usleep(50000);
    if (native()) {
        lcdByte(0, 0x38);
        if (!strcmp(family, "st7032")) {
            // Table 1: bias and oscillator, contrast, power and booster, follower.
            const uint8_t extended[] = {0x39, 0x14, 0x78, 0x5E, 0x6C};
            for (size_t i = 0; i < sizeof extended; ++i)
                lcdByte(0, extended[i]);
            usleep(200000);
            lcdByte(0, 0x38);
        }
    } else {
        // The initialisation by instruction, to 4-bit mode.
        nibble(0, 0x3);
        usleep(4500);
        nibble(0, 0x3);
        usleep(150);
        nibble(0, 0x3);
        usleep(150);
        nibble(0, 0x2);
        usleep(150);
        lcdByte(0, 0x28);
    }
    lcdByte(0, 0x0C);
    lcdByte(0, 0x06);
    static const uint8_t rowAddress[4] = {0x00, 0x40, 0x14, 0x54};
    batching = !clearWait;
    lcdByte(0, 0x01);
    if (clearWait)
        usleep(2000);
    for (int r = 0; r < rows && arg < argc; ++r, ++arg) {
        lcdByte(0, (uint8_t)(0x80 | rowAddress[r]));
        if (batching) {
            // Set DDRAM Address came right after Clear Display; the rest
            // waits as it should.
            flush();
            usleep(2000);
            lcdByte(0, (uint8_t)(0x80 | rowAddress[r]));
        }
        text(argv[arg]);
    }
    if (ledAddress >= 0 && colour >= 0)
        leds(ledAddress, (unsigned)colour);
    return 0;
}
