// SPDX-License-Identifier: MIT
// hello-go: a helper program of tst_boundary, built with CGO_ENABLED=0: a
// Go program of the common kind, linked statically, that makes its system
// calls itself, past any preload library. "HELLO" on the LCD1602 at
// /dev/i2c-1, 0x27, as hello-write writes it.
package main

import (
	"fmt"
	"os"
	"syscall"
	"time"
)

const (
	i2cSlave  = 0x0703
	rs        = 0x01
	en        = 0x04
	backlight = 0x08
)

var message []byte

func nibble(high byte, data bool) {
	pins := high | backlight
	if data {
		pins |= rs
	}
	message = append(message, pins, pins|en, pins)
}

func instruction(value byte, data bool) {
	nibble(value&0xF0, data)
	nibble(value<<4, data)
}

func send(fd int) {
	if n, err := syscall.Write(fd, message); err != nil || n != len(message) {
		fmt.Fprintln(os.Stderr, "hello-go: write:", err)
		os.Exit(1)
	}
	message = message[:0]
}

func main() {
	fd, err := syscall.Open("/dev/i2c-1", syscall.O_RDWR, 0)
	if err != nil {
		fmt.Fprintln(os.Stderr, "hello-go: /dev/i2c-1:", err)
		os.Exit(1)
	}
	if _, _, e := syscall.Syscall(syscall.SYS_IOCTL, uintptr(fd), i2cSlave, 0x27); e != 0 {
		fmt.Fprintln(os.Stderr, "hello-go: I2C_SLAVE:", e)
		os.Exit(1)
	}
	nibble(0x30, false)
	send(fd)
	time.Sleep(4100 * time.Microsecond)
	nibble(0x30, false)
	send(fd)
	time.Sleep(100 * time.Microsecond)
	nibble(0x30, false)
	nibble(0x20, false)
	send(fd)
	instruction(0x28, false)
	instruction(0x0C, false)
	instruction(0x01, false)
	send(fd)
	time.Sleep(1520 * time.Microsecond)
	instruction(0x06, false)
	for _, c := range []byte("HELLO") {
		instruction(c, true)
	}
	send(fd)
	syscall.Close(fd)
}
